#pragma once
// Image files decoded ahead of the textures made from them: while a load goes
// on, worker threads read the files a caller names and decode them into memory;
// the texture loaders (ResLoaders.h) take a decoded image instead of reading
// and decoding the file themselves. The textures are still made (converted,
// filtered, uploaded) where and in the order the load asks for them, from the
// same texels; an image no worker has started on is decoded by the loader as
// before, and one whose file changed in between is dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct D3DXImage;

// Queues the decoding of `files` (data file names as a loader is given them;
// names queued already, and files found only in an archive, are left out).
void DecodeImagesAhead(const std::vector<std::string>& files);
// The decoded image of `file` when one was queued: waits for the worker that
// is decoding it, false (nothing taken) when no worker had started on it, it
// did not decode or the file is no longer the one decoded.
bool TakeImageDecodedAhead(const std::string& file, D3DXImage& image);
// Drops every queued and decoded image (waits for the workers' current ones).
void DropImagesDecodedAhead();
// Images queued or being decoded, and images taken by the loaders so far.
size_t ImagesDecodingAhead();
uint64_t ImagesTakenDecodedAhead();

// Queues the image files CreateMdlTexture would read for these texture names
// (a name already held by a texture slot, or naming no file, gives none); what
// is not taken stays decoded until taken or dropped.
void DecodeTexturesAhead(const std::vector<std::string>& textureNames);

// The same, decoded ahead while the object lives; what is left undecoded or
// untaken is dropped with it.
class TexturesDecodedAhead {
 public:
  explicit TexturesDecodedAhead(const std::vector<std::string>& textureNames);
  ~TexturesDecodedAhead();
  TexturesDecodedAhead(const TexturesDecodedAhead&) = delete;
  TexturesDecodedAhead& operator=(const TexturesDecodedAhead&) = delete;
};

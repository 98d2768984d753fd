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
// names queued already, and files found only in an archive, are left out) and
// gives the names it queued. `later`: behind every job not so queued, also
// those queued after them (the images a learned list says come later).
// Workers hold decoded images up to a budget of bytes (an image larger than
// it alone): the jobs past it wait for the loaders to take what is held.
std::vector<std::string> DecodeImagesAhead(const std::vector<std::string>& files, bool later = false);
inline constexpr size_t kImagesAheadBudget = size_t(16) << 20;
// The decoded image of `file` when one was queued: waits for the worker that
// is decoding it, false (nothing taken) when no worker had started on it, it
// did not decode or the file is no longer the one decoded.
bool TakeImageDecodedAhead(const std::string& file, D3DXImage& image);
// Drops every queued and decoded image (waits for the workers' current ones).
void DropImagesDecodedAhead();
// Drops the images of these names only.
void DropImagesDecodedAhead(const std::vector<std::string>& files);
// Bytes the workers hold (decoded images not taken, and the files being
// decoded); the budget (tests); waits until no worker decodes and no job may
// start (tests).
size_t ImagesHeldAhead();
void SetImagesAheadBudget(size_t bytes);
void WaitForImagesAhead();
// Images queued or being decoded, and images taken by the loaders so far.
size_t ImagesDecodingAhead();
uint64_t ImagesTakenDecodedAhead();

// Queues the image files CreateMdlTexture would read for these texture names
// (a name already held by a texture slot, or naming no file, gives none); what
// is not taken stays decoded until taken or dropped.
std::vector<std::string> DecodeTexturesAhead(const std::vector<std::string>& textureNames);

// The same, decoded ahead while the object lives; what it queued and is left
// undecoded or untaken is dropped with it.
class TexturesDecodedAhead {
 public:
  explicit TexturesDecodedAhead(const std::vector<std::string>& textureNames);
  ~TexturesDecodedAhead();
  TexturesDecodedAhead(const TexturesDecodedAhead&) = delete;
  TexturesDecodedAhead& operator=(const TexturesDecodedAhead&) = delete;

 private:
  std::vector<std::string> queued_;
};

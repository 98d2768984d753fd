#pragma once
// Saved-game slots and the run-length packing of level state files.
//
// Slot n (0..999) is the folder "saves/saveNNN/" under the game folder. The
// working slot of a running game is CurrentSaveSlot (Render/FrameRender.h).
//
// Packed file: a 4-byte little-endian unpacked length, then units up to the
// end: a control byte c (signed) from -127 to -1 repeats the next byte c + 129
// times; c from 0 to 127 copies the next c + 1 bytes. -128 is never written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SAVE_SLOT_COUNT = 1000;
// The largest unpacked length a packed file may claim; longer ones are refused.
constexpr uint32_t RLE_UNPACKED_MAX = 64u << 20;

// "saves/saveNNN/" (the number clamped to 0..999).
std::string SlotFolder(int slot);

// Deletes every file of the slot's folder (the folder and its sub-folders stay).
void DeleteSaveSlot(int slot);
// Copies every file of the source slot (sub-folders included) into the
// destination slot, overwriting; files only the destination has stay. Returns
// the number of files copied.
int CopySaveSlot(int destination, int source);
// The same between two folders given by path.
int CopySaveFolder(const std::string& destination, const std::string& source);

// Packs `n` bytes.
std::vector<uint8_t> RlePack(const uint8_t* data, size_t n);
// Unpacks a packed image. Refused (false) when it is shorter than its length
// field, claims more than RLE_UNPACKED_MAX, or its units do not decode to
// exactly the stated length (a unit running past it, or data ending early).
bool RleUnpack(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

// Packs a file in place; a file that cannot be read or rewritten stays as it
// was (false).
bool RleFilePack(const std::string& path);
// Reads and unpacks a packed file (false: missing or refused; `out` empty).
bool RleFileUnpack(const std::string& path, std::vector<uint8_t>& out);

// Reads a whole file (false: cannot be opened or read).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// Writes a whole file (false: cannot be created or written completely).
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The same for `size` bytes at `data`. An existing file is written over and
// cut to the new length (not emptied first); what it holds afterwards is the
// same.
bool OverwriteWholeFile(const std::string& path, const void* data, size_t size);
// Its two halves, for a writer that must know the file can be created before
// it makes the bytes: the descriptor of the file opened (created) for writing
// over, or -1; then the bytes written, the file cut to their length and
// closed (false: a write, the cut or the close failed).
int OpenForOverwrite(const std::string& path);
bool FinishOverwrite(int fd, const void* data, size_t size);

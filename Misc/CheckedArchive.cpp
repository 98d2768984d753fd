// The checked binary input archive, and the library templates it is built of.
#include "Misc/CheckedArchive.h"

#include <string>

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>

namespace boost {
namespace archive {
template class detail::archive_serializer_map<CheckedBinaryIArchive>;
template class basic_binary_iprimitive<CheckedBinaryIArchive, std::istream::char_type, std::istream::traits_type>;
template class basic_binary_iarchive<CheckedBinaryIArchive>;
template class binary_iarchive_impl<CheckedBinaryIArchive, std::istream::char_type, std::istream::traits_type>;
}  // namespace archive
}  // namespace boost

namespace {
std::streamoff EndOf(std::istream& in) {
  std::streambuf* b = in.rdbuf();
  const std::streamoff here = b->pubseekoff(0, std::ios::cur, std::ios::in);
  const std::streamoff end = b->pubseekoff(0, std::ios::end, std::ios::in);
  b->pubseekpos(here, std::ios::in);
  return here < 0 || end < 0 ? -1 : end;
}

// The library's exception keeps only its code's text for other_exception.
class Refusal : public boost::archive::archive_exception {
 public:
  explicit Refusal(const char* what)
      : archive_exception(other_exception), text_(std::string("archive refused: ") + what) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

[[noreturn]] void Refuse(const char* what) { throw Refusal(what); }
}  // namespace

// The base reads the header in its constructor, before this class's members
// exist: the header's strings are short and read with the library's own check.
CheckedBinaryIArchive::CheckedBinaryIArchive(std::istream& in, unsigned flags)
    : Base(in, flags | boost::archive::no_header), buffer_(in.rdbuf()), end_(EndOf(in)) {
  if (end_ < 0) Refuse("the stream cannot be measured");
  if (!(flags & boost::archive::no_header)) init(flags);
}

std::size_t CheckedBinaryIArchive::BytesLeft() const {
  const std::streamoff here = buffer_->pubseekoff(0, std::ios::cur, std::ios::in);
  return here < 0 || here > end_ ? 0 : std::size_t(end_ - here);
}

void CheckedBinaryIArchive::load(std::string& s) {
  std::size_t length;
  load(length);
  if (length > BytesLeft()) Refuse("string longer than the archive");
  s.resize(length);
  if (length) load_binary(&s[0], length);
}

void CheckedBinaryIArchive::load(bool& b) {
  unsigned char byte;
  load_binary(&byte, 1);
  if (byte > 1) Refuse("truth value other than 0 or 1");
  b = byte == 1;
}

void CheckedBinaryIArchive::load_override(boost::serialization::collection_size_type& t) {
  Base::load_override(t);
  // Every element takes at least one byte.
  if (std::size_t(t) > BytesLeft()) Refuse("collection larger than the archive");
}

void CheckedBinaryIArchive::load_override(boost::archive::class_id_type& t) {
  Base::load_override(t);
  if (t != BOOST_SERIALIZATION_NULL_POINTER_TAG) Refuse("object pointers are not read from save files");
}

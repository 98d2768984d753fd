// A binary input archive for save files that may be damaged or made by hand.
// The serialization library trusts every length and identifier it reads: a
// string or collection size is allocated before a byte of it is read, and a
// pointer's class identifier picks the class that is constructed, unchecked.
// This archive reads the same format as boost::archive::binary_iarchive and
// refuses, with an archive_exception:
// - a string or collection longer than the bytes left in the stream;
// - a truth value stored as anything but 0 or 1;
// - every object pointer other than a null one. Save files hold their objects
//   as values (a kind number before the value where the class varies).
// The stream must be seekable (a string stream or a file): the bytes left are
// measured from its buffer's position.
//
// The serialization headers are heavy: include this only in the files that
// read save archives.
#pragma once

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/collection_size_type.hpp>

#include <cstddef>
#include <istream>
#include <string>

class CheckedBinaryIArchive
    : public boost::archive::binary_iarchive_impl<CheckedBinaryIArchive, std::istream::char_type,
                                                  std::istream::traits_type> {
  using Base = boost::archive::binary_iarchive_impl<CheckedBinaryIArchive, std::istream::char_type,
                                                    std::istream::traits_type>;
  friend class boost::archive::detail::interface_iarchive<CheckedBinaryIArchive>;
  friend class boost::archive::basic_binary_iarchive<CheckedBinaryIArchive>;
  friend class boost::archive::basic_binary_iprimitive<CheckedBinaryIArchive, std::istream::char_type,
                                                       std::istream::traits_type>;
  friend class boost::archive::load_access;

 public:
  // `in` is read from its current position to its end; the archive's header
  // is read (and checked by the library) here.
  explicit CheckedBinaryIArchive(std::istream& in, unsigned flags = 0);

  // The bytes left between the read position and the end of the stream.
  std::size_t BytesLeft() const;

 protected:
  using Base::load;
  void load(std::string& s);
  void load(bool& b);

  template <class T>
  void load_override(T& t) {
    Base::load_override(t);
  }
  void load_override(boost::serialization::collection_size_type& t);
  void load_override(boost::archive::class_id_type& t);

 private:
  std::streambuf* buffer_;
  std::streamoff end_;
};

BOOST_SERIALIZATION_REGISTER_ARCHIVE(CheckedBinaryIArchive)
// Arrays of numbers are one block, as the binary archive writes them.
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(CheckedBinaryIArchive)

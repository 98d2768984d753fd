#pragma once
// The stored images of the person record: person files (".per") and the person
// parts of scene and spawner records.
//
// ".per" layout, little-endian:
//   uint32 N, then N bytes: the first N bytes of the person image;
//   uint32 S, then two extra-model entries of S bytes each (S at most 616).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "persons/RecordImageCodec.h"
#include "persons/Person.h"

// The field tables (rows ascend by offset).
const std::vector<imagecodec::Field>& PersonImageFields();
const std::vector<imagecodec::Field>& ExtraModelFields();

// Lays `length` stored bytes starting at image offset `base` over the person.
void DecodePersonImage(Person& person, const uint8_t* bytes, size_t length, size_t base);
// The stored bytes [base, base + length) of the person.
std::vector<uint8_t> EncodePersonImage(const Person& person, size_t base, size_t length);
void DecodeExtraModel(ExtraModel& entry, const uint8_t* bytes, size_t length);
std::vector<uint8_t> EncodeExtraModel(const ExtraModel& entry, size_t length);

// Reads a person file image over a zeroed record. Refused (false, with the
// reason) when N exceeds the record, S exceeds an entry, or the file ends
// inside the image or an entry. A file that ends right after the image has no
// extra models. Loads nothing: the entries' models are the caller's.
// `entriesRead` tells whether the two entries were present.
bool ParsePersonFile(const uint8_t* data, size_t size, Person& person, std::string& error,
                     bool* entriesRead = nullptr);

#pragma once
// A named value held at once as text, integer, float and flag. Every setter
// keeps the four consistent. Saved with the serialization library (name, text,
// integer, float, flag, in that order); the archive's code includes the
// serialization headers, this header does not.
#include <cstdint>
#include <string>

class CVar {
 public:
  CVar();  // text "0", 0, 0, false; empty name
  CVar(const CVar&) = default;
  CVar& operator=(const CVar&) = default;

  // Text written with "%i"; float the integer; flag integer != 0.
  void SetInt(int32_t value);
  // Text written with "%f"; integer truncated toward zero (as the x86 conversion
  // does: out of range or NaN gives INT32_MIN); flag integer != 0, so 0.5 is false.
  void SetFloat(float value);
  // Text as given; integer ToIntDef(s, 0); float ToFloatDef(s, 0); flag integer != 0.
  void SetString(const std::string& value);

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetString() const { return text_; }
  int32_t GetInt() const { return int_; }
  float GetFloat() const { return float_; }
  bool GetBool() const { return flag_; }

  template <class A>
  void serialize(A& ar, const unsigned /*version*/) {
    fromFloat_ = false;  // a loaded text is taken as it was saved
    ar & name_;
    ar & text_;
    ar & int_;
    ar & float_;
    ar & flag_;
  }

 private:
  std::string name_;
  std::string text_;
  int32_t int_;
  float float_;
  bool flag_;
  // The text was written by SetFloat from `float_`: setting the same float
  // again (the hero's light level, every frame) writes nothing.
  bool fromFloat_ = false;
};

// A JSON text read into a tree (RFC 8259, strictly: one value, nothing after it but blanks, no
// comment, no trailing comma, no lone surrogate in an escape), for the results files of earlier
// runs that a run reads back. Strings hold UTF-8 bytes.
#pragma once

#include <string_view>
#include <vector>

#include "Platform/Text.h"

struct TKPJ5JsonValue {
  enum class TType { Null, Boolean, Number, String, Array, Object };
  struct TMember;
  TType Type = TType::Null;
  bool Boolean = false;
  double Number = 0;
  Text String;
  std::vector<TKPJ5JsonValue> Items;  // an array's
  std::vector<TMember> Members;       // an object's, in their order

  // The object's member of that name (the first, when named twice); none when there is none or
  // this is no object.
  const TKPJ5JsonValue* Find(std::string_view name) const;
};

struct TKPJ5JsonValue::TMember {
  Text Name;
  TKPJ5JsonValue Value;
};

// The value `text` holds. Raises Exception (Damaged) saying what is wrong and at which byte for
// a text that is no JSON, or nested deeper than 64.
TKPJ5JsonValue ParseJson(std::string_view text);

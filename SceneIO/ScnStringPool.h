#pragma once
// The process-wide pool of texts held by collections. A pooled text lives until the
// process ends; equal texts always come back as the same pointer.

namespace SCN {

// The pooled copy of `text`; null for a null or empty text.
const char* internString(const char* text);

}  // namespace SCN

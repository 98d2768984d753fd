#pragma once
// The SDK's and cooking's errors and messages, as rows of the HTML log.
#include "PhysX/Nx/NxPhysics.h"

class ErrorStream : public NxUserOutputStream {
 public:
  // Messages containing "performance warning" are dropped; others give three
  // rows: where, what kind, and the message.
  void reportError(NxErrorCode code, const char* message, const char* file, int line) override;
  NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
  void print(const char* message) override;
};

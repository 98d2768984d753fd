// ScopedServices' members (tests/ScopedServices.h), compiled once for every
// test program.
#include "tests/ScopedServices.h"

ScopedServices::ScopedServices() : saved_(std::move(g_App)), savedSetTwice_(std::move(ServicesSetTwice())) {
  g_App = AppServices{};
  ServicesSetTwice().clear();
}

ScopedServices::~ScopedServices() {
  g_App = std::move(saved_);
  ServicesSetTwice() = std::move(savedSetTwice_);
}

void ScopedServices::Clear() {
  g_App = AppServices{};
  ServicesSetTwice().clear();
}

#include "Shell/ShellTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

// The shell's tests need a widgets application, and a process holds only one
// application object: make it before any test makes a plain one.
class WidgetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { wrenlight::testing::ensureWidgetApplication(); }
};

const auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new WidgetsEnvironment);

}  // namespace

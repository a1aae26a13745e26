// The application object a window test runs in: one for the whole test program, with the
// program's title, so the windows and their error boxes see what the real program gives them.
#pragma once

#include "Application.h"

#include <gtest/gtest.h>

#include <memory>

namespace narvo::test {

class QtTestEnvironment : public ::testing::Environment {
public:
  explicit QtTestEnvironment(const char* Title) : title_(Title) {}
  void SetUp() override {
    static int argc = 1;
    static char name[] = "narvo_gui_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<TApplication>(argc, argv);
    TApplication::SetTitle(title_);
  }
  void TearDown() override { app_.reset(); }

private:
  const char* title_;
  std::unique_ptr<TApplication> app_;
};

} // namespace narvo::test

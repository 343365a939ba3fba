#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

// One application object for the whole program, on the main thread. The windows render on
// Qt's offscreen platform unless QT_QPA_PLATFORM names another (xvfb's, for instance).
class EntornoQt : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char nombre_[16] = "test_ventanas";
    char* argv_[2] = {nombre_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEntorno =
    ::testing::AddGlobalTestEnvironment(new EntornoQt);

}  // namespace

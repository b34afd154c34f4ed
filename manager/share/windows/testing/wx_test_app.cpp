// The toolkit for window tests: one application object, started before the
// first test and cleaned up after the last (the tests run under Xvfb).
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

class WxEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "lorvik_window_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display (run under xvfb-run)";
    ASSERT_TRUE(wxTheApp->CallOnInit());
  }
  void TearDown() override {
    if (wxTheApp == nullptr) return;
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
};

[[maybe_unused]] testing::Environment* const g_wx =
    testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

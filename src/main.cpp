// Program entry: the settings dialog offers itself to the program, then start-up takes the
// command line.
#include "app/startup.h"
#include "dialog/dialog.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "platform/win/win.h"

int main(int argc, char** argv) {
  platform::setUpLibraries();
  // SIGTERM, SIGINT and SIGHUP close the program the normal way from here on.
  platform::os::installCloseSignals();
  registerDialog();
  const int code = runProgram(argc, argv);
  // A display that went away ended the run: that is a failure, whatever the run made of it.
  return platform::win::displayLost() ? 1 : code;
}

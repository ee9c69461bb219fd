// Program entry: the settings dialog offers itself to the program, then start-up takes the
// command line.
#include "app/startup.h"
#include "dialog/dialog.h"

int main(int argc, char** argv) {
  registerDialog();
  return runProgram(argc, argv);
}

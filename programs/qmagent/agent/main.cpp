// The agent's entry: load the settings, then either hand the settings file
// to the user or become the resident daemon.
#include "programs/qmagent/agent/agent.h"
#include "platform/svc.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/settings/config_load.h"

extern "C" {

int main() {
  InitConfig();
  if (TextLength(email) == 0 || TextLength(pass) == 0) {
    char path[256];
    TextCopy(path, successed_config_filename);
    RunFile(path);
    RunInWorker(Killer);
    return 0;
  }
  NSD_Run();
  return 0;
}

void RunFile(const char* path) {
  WideHeader* w = WideAlloc(256);
  if (!w) return;  // no memory for the path: the file is not opened
  TextToWide(w, path, TextLength(path) + 1);
  ExecuteFile(w, 0, 0);
  WideFree(w);
}

}  // extern "C"

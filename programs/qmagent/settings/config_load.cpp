// The settings file is the settings block byte for byte: a file of exactly
// the block's size replaces the block, anything else is overwritten by it.
#include "programs/qmagent/settings/config_load.h"

#include "platform/svc.h"
#include "programs/qmagent/settings/config_data.h"

namespace {

constexpr char kDrive4Path[] = "4:\\ZBin\\etc\\Quillmora.bcfg";
constexpr char kDrive0Path[] = "0:\\ZBin\\etc\\Quillmora.bcfg";

// A loaded file is taken without checks, but the code that reads the text
// values expects a terminator inside their 128 bytes. Forcing the last byte
// keeps every reader inside its field whatever the file held.
void terminate_texts() {
  email[settings_record::kTextSize - 1] = 0;
  pass[settings_record::kTextSize - 1] = 0;
  folder_name[settings_record::kTextSize - 1] = 0;
}

}  // namespace

extern "C" {

constinit const char* successed_config_filename = "";

int LoadConfigData(const char* path) {
  void* data = MemAlloc(settings_record::kAgentBlockSize);
  if (!data) return -1;
  unsigned err;
  int result = -1;
  int fd = FileOpen(path, kOpenBinary, kModeRead, &err);
  bool loaded = false;
  if (fd != -1) {
    int got = FileRead(fd, data, settings_record::kAgentBlockSize, &err);
    int length = FileSeek(fd, 0, kSeekEnd, &err);
    FileClose(fd, &err);
    if (got == length && got == static_cast<int>(settings_record::kAgentBlockSize)) {
      MemCopy(&config_block, data, settings_record::kAgentBlockSize);
      terminate_texts();
      loaded = true;
      result = 0;
    }
  }
  if (!loaded) {
    fd = FileOpen(path, kOpenCreate | kOpenTruncate | kOpenReadWrite, kModeRead | kModeWrite, &err);
    if (fd != -1) {
      int put = FileWrite(fd, &config_block, settings_record::kAgentBlockSize, &err);
      result = put == static_cast<int>(settings_record::kAgentBlockSize) ? 0 : -1;
      FileClose(fd, &err);
    }
  }
  MemFree(data);
  if (result == 0) successed_config_filename = path;
  return result;
}

int InitConfig() {
  if (LoadConfigData(kDrive4Path) == 0) return 0;
  return LoadConfigData(kDrive0Path);
}

}  // extern "C"

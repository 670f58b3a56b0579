// The alert after a feed answer that shows growth: the vibration cycle, the
// sound and the popup, each by its own switch, none while the agent's own
// window is in front.
#include "programs/qmagent/agent/shared.h"
#include "programs/qmagent/session/session.h"
#include "programs/qmagent/settings/config_data.h"
#include "programs/qmagent/ui/ui_internal.h"

extern "C" {

constinit int now_vibra_counter = 0;
constinit Timer vibra = {};

void Start_Vibration() {
  SetVibration(static_cast<unsigned>(VIBRA_POWER));
  TimerStart(&vibra, ticks::from_seconds(VIBRA_DURATION), Stop_Vibration);
}

void Stop_Vibration() {
  SetVibration(0);
  now_vibra_counter += 1;
  // At least one vibration per cycle, whatever the setting says.
  if (now_vibra_counter >= VIBRA_COUNTER) return;
  TimerStart(&vibra, ticks::from_seconds(VIBRA_PAUSE), Start_Vibration);
}

void AlertStep() {
  // Without the daemon's counter records there is nothing to compare.
  if (!feed_info || !old_feed) return;
  if (CheckNew() < 1) return;
  // The user is already looking at us.
  if (IsGuiOnTop(MAIN_GUI_ID)) return;
  if (USE_VIBRA == 1) {
    now_vibra_counter = 0;
    Start_Vibration();
  }
  // The path is formed in the daemon's work buffer; without one there is
  // nowhere to form it.
  if (USE_SOUND == 1 && buffer) {
    FormatText(buffer, "%sSounds\\message.wav", folder_name);
    Play(buffer, SOUND_POWER);
  }
  if (USE_MESSAGES == 1) CreateWindow(1);
}

void Play(const char* path, int volume) {
  if (SoundCheck(path, volume)) return;
  FileStatRecord stat;
  unsigned err = 0;
  if (FileStat(path, &stat, &err) == -1) return;

  WideHeader* folder = WideAlloc(128);
  WideHeader* name = WideAlloc(128);
  if (folder && name) {
    const char* slash = TextFindLastChar(path, '\\');
    if (slash) {
      TextToWide(name, slash + 1, 128);
      // The folder part, backslash included, must fit 127 bytes and the
      // terminator; a longer one is not played rather than cut.
      int length = static_cast<int>(slash - path) + 1;
      if (length < 128) {
        char dir[128];
        TextCopyN(dir, path, length);
        dir[length] = 0;
        TextToWide(folder, dir, 128);

        SoundOptions options;
        MemZero(&options, sizeof(options));
        options.w0 = 1;
        options.volume = static_cast<unsigned>(volume);
        options.w5 = 1;
        PlaySoundFile(0xC, folder, name, CurrentTaskId(), 0x167, &options);
      }
    }
  }
  if (folder) WideFree(folder);
  if (name) WideFree(name);
}

}  // extern "C"

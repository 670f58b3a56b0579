// The vibration motor and the sound player of the phone. Nothing is heard
// or felt: the motor is a timeline of strength changes and the player checks
// each file it is given and notes what it would have played, both in the
// event log. Playing never blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phone/devices/media/wav_header.h"

namespace phone {

class Phone;
struct Program;

class Media {
 public:
  // The strongest the motor goes; stronger requests run it at this.
  static constexpr std::uint32_t kMaxStrength = 100;

  struct MotorChange {
    std::uint64_t tick;
    std::uint32_t strength;  // 0 = off
  };

  struct PlayRequest {
    std::string path;  // Windows-1251 guest path, "4:\...\message.wav"
    std::uint32_t volume = 0;
    std::int32_t flags = 0;
    std::int32_t kind = 0;
  };

  struct PlayedSound {
    std::uint64_t tick;
    std::string path;  // as requested, Windows-1251
    std::uint32_t volume;
    std::int32_t flags;
    std::int32_t kind;
    media::WavFormat format;
    std::uint64_t duration_ms() const { return format.duration_ms(); }
  };

  explicit Media(Phone& phone);
  ~Media();
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;

  // ---- vibration (SetVibration)
  void set_vibration(std::uint32_t strength, int owner);
  std::uint32_t motor_strength() const { return strength_; }
  const std::vector<MotorChange>& motor_timeline() const { return timeline_; }

  // ---- sound (SoundCheck, PlaySoundFile)
  // Silent mode: the phone lets no program play a sound.
  void set_silent(bool on) { silent_ = on; }
  bool silent() const { return silent_; }
  bool may_play() const { return !silent_; }
  // 0 when the file is accepted and noted as played; -1 when it is refused
  // (silent mode, a missing file, anything that is not a readable PCM WAV).
  std::int32_t play(const PlayRequest& request);
  const std::vector<PlayedSound>& played() const { return played_; }

 private:
  void on_unload(Program& program);
  std::int32_t refuse(const std::string& path, const std::string& why);

  Phone& phone_;
  std::uint32_t strength_ = 0;
  int motor_owner_ = 0;  // the program that last switched the motor on
  std::vector<MotorChange> timeline_;
  bool silent_ = false;
  std::vector<PlayedSound> played_;
};

}  // namespace phone

/*
 * Models a vibration motor and a sound player as state, history lists and log entries. Motor
 * changes go through set_vibration, including the switch-off when the owning program unloads. A
 * sound request passes a chain of checks, from silent mode through the file itself to its WAV
 * header, and is recorded only after the last one; a failed check logs its reason and returns -1.
 */
#include "phone/devices/media/media.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"
#include "phone/lib/vfs/drives.h"

namespace phone {

namespace {

std::string quoted_path(const std::string& cp1251) { return "\"" + cp1251_to_utf8(cp1251) + "\""; }

// The remainder is padded to three digits: 1234 ms gives 1.234 s, and 5 ms gives 0.005 s.
std::string seconds_text(std::uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buf;
}

std::string format_text(const media::WavFormat& f) {
  std::string channels = f.channels == 1 ? "mono" : f.channels == 2 ? "stereo" : std::to_string(f.channels) + " channels";
  return std::to_string(f.bits_per_sample) + "-bit " + channels + " " + std::to_string(f.sample_rate) + " Hz";
}

}  // namespace

Media::Media(Phone& phone) : phone_(phone) {
  // The hook captures this object, so it must still exist whenever a program is unloaded.
  phone_.programs().add_unload_hook([this](Program& p) { on_unload(p); });
}

Media::~Media() = default;

void Media::set_vibration(std::uint32_t strength, int owner) {
  // Limited before the comparison below, so a request for 150 while the motor runs at 100 counts
  // as no change.
  strength = std::min(strength, kMaxStrength);
  // Recorded even when the strength stays the same: the last program to ask for vibration answers
  // for it at unload. Switching off leaves the owner as it was.
  if (strength != 0) motor_owner_ = owner;
  if (strength == strength_) return;
  strength_ = strength;
  timeline_.push_back({phone_.now(), strength});
  phone_.log().add("vibration", strength ? "vibration on at strength " + std::to_string(strength) : "vibration off");
}

void Media::on_unload(Program& program) {
  // A motor left running by a program that is gone would never stop.
  if (strength_ == 0 || motor_owner_ != program.id) return;
  phone_.fault_at("left the vibration motor on at unload", 0, program.id);
  set_vibration(0, program.id);
}

std::int32_t Media::refuse(const std::string& path, const std::string& why) {
  phone_.log().add("sound", "sound " + quoted_path(path) + " not played: " + why);
  return -1;
}

std::int32_t Media::play(const PlayRequest& request) {
  if (silent_) return refuse(request.path, "the phone is in silent mode");
  auto info = phone_.drives().stat(request.path);
  auto host = phone_.drives().resolve(request.path);
  if (!info || !host) return refuse(request.path, "there is no such file");
  if (info->is_dir) return refuse(request.path, "it is a folder");

  std::ifstream in(*host, std::ios::binary);
  if (!in) return refuse(request.path, "it cannot be read");
  media::ByteReader read = [&in](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
    // A read that hits the end of the file leaves the stream in a failed state; without clearing
    // it the next seek would fail too.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return 0;
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // At the end of the file this is less than was asked for, which the header reader takes as a
    // failed read.
    return static_cast<std::size_t>(in.gcount());
  };
  media::WavCheck check = media::read_wav_header(read, info->size);
  if (!check.format) return refuse(request.path, check.error);

  const media::WavFormat& f = *check.format;
  // The format is copied into the history, so the entry stays valid after the local check result
  // is gone.
  played_.push_back({phone_.now(), request.path, request.volume, request.flags, request.kind, f});
  phone_.log().add("sound", "sound " + quoted_path(request.path) + " playing, " + seconds_text(f.duration_ms()) + " (" +
                                format_text(f) + ") at volume " + std::to_string(request.volume));
  return 0;
}

}  // namespace phone

// The state machine of the storm images (storm.cpp, storm_faults.cpp).
#pragma once

#include "platform/phone_constants.h"
#include "platform/svc.h"

extern "C" {

// A code no part of the phone answers.
constexpr int kStormCode = 2024;

constinit int storm_messages = 0;
constinit bool storm_faults = false;

static int storm_onmessage(CsmHead*, Message* msg) {
  if (msg->code != kStormCode) return 1;
  ++storm_messages;
  SendMessage(UiTask, kStormCode, 0);
  if (storm_faults) *static_cast<volatile int*>(nullptr) = storm_messages;
  return 1;
}
static void storm_oncreate(CsmHead*) { SendMessage(UiTask, kStormCode, 0); }
static void storm_onclose(CsmHead*) {}
constinit const int storm_states[1] = {-11};
constinit unsigned short storm_name_body[8];
constinit const CsmDesc storm_desc = {
    storm_onmessage, storm_oncreate, storm_onclose, 44, 1, storm_states,
    {storm_name_body, kWideMarker1, kWideMarker2, 0, 7, 0}};

static int start_storm(bool faults) {
  storm_faults = faults;
  static char scratch[44];
  return CreateStateMachine(&storm_desc, scratch, 0) > 0 ? 0 : 1;
}

}  // extern "C"

// Records that the programs and the phone both read. One definition serves
// the ARM build and the host: field order and widths are the firmware's, and
// the static_asserts at the end pin every offset that callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gptr.h"

struct CsmHead;
struct GuiRecord;
struct GuiMsg;

// A message of the UI task.
struct Message {
  std::uint16_t sender;  // task tag the phone fills in; programs ignore it
  std::int16_t code;
  std::uint32_t submess;
  gptr<void> data0;
  gptr<void> data1;
};

// Header of a 16-bit string. body[0] holds the length, the characters follow.
struct WideHeader {
  gptr<std::uint16_t> body;
  std::uint32_t marker1;  // kWideMarker1
  std::uint32_t marker2;  // kWideMarker2
  std::uint32_t reserved;
  std::uint16_t capacity;  // characters, not counting body[0]
  std::uint16_t reserved2;
};

inline constexpr std::uint32_t kWideMarker1 = 0x55AACCCC;
inline constexpr std::uint32_t kWideMarker2 = 0x3333AA55;

// State-machine descriptor: handlers, instance size, states and the name.
struct CsmDesc {
  gptr<int(CsmHead*, Message*)> onmessage;
  gptr<void(CsmHead*)> oncreate;
  gptr<void(CsmHead*)> onclose;
  std::uint32_t datasize;
  std::uint32_t statesize;
  gptr<const int> states;
  WideHeader name;
};

// The firmware's head of every state-machine record. The instance size of
// the descriptor may add words after it; the last word holds a window id.
struct CsmHead {
  gptr<CsmHead> next;
  gptr<CsmHead> prev;
  gptr<const CsmDesc> desc;
  std::int32_t id;
  std::int32_t state;  // -3 after a handler ends the machine
  std::int32_t unk1;
  std::int32_t unk2;
  std::uint32_t reserved[3];
};

inline constexpr std::int32_t kCsmStateClose = -3;

// Queue of state machines: the entry being run and the base entry.
struct CsmQueue {
  std::uint32_t count;
  gptr<CsmHead> current;
  gptr<CsmHead> base;
  std::uint32_t reserved;
};

// Root record of the state machines, as RootStateMachines answers it.
struct CsmRoot {
  std::uint32_t reserved;
  std::int32_t idle_id;  // state-machine id of the idle screen
  gptr<CsmQueue> queue;
};

struct Rect {
  std::int16_t x1, y1, x2, y2;
};

// Window methods, called with the window record first.
struct GuiMethods {
  gptr<void(GuiRecord*)> redraw;
  gptr<void(GuiRecord*)> create;
  gptr<void(GuiRecord*)> close;
  gptr<void(GuiRecord*)> focus;
  gptr<void(GuiRecord*)> unfocus;
  gptr<int(GuiRecord*, GuiMsg*)> onkey;
  gptr<void> slot7;
  gptr<void(void*, void (*)(void*))> release;  // (record, release routine)
  gptr<int()> method8;
  gptr<int()> method9;
  gptr<void> slot11;
};

struct GuiRecord {
  gptr<Rect> canvas;
  gptr<const GuiMethods> methods;
  gptr<void> definition;
  std::uint8_t state;  // 1 created, 2 focused, 0 closed
  std::uint8_t pad[3];
  std::uint32_t color1;
  std::uint32_t color2;
  std::uint32_t items;
  gptr<void(void*)> release_fn;  // the firmware's memory-release routine
  std::uint32_t reserved[7];
};

// What a key method receives: its second word points to the UI message.
struct GuiMsg {
  gptr<GuiRecord> gui;
  gptr<Message> msg;
  std::uint32_t reserved[2];
};

// A program's timer record; its content belongs to the firmware.
struct Timer {
  std::uint32_t words[4];
};

struct ImageHeader {
  std::uint8_t width;
  std::uint8_t height;
  std::uint16_t format;  // kImageFormatRgb565 for screen pixels
  gptr<const std::uint8_t> bitmap;
};

inline constexpr std::uint16_t kImageFormatRgb565 = 8;

struct Color {
  std::uint8_t r, g, b, a;
};

// Draw object filled by DrawObjectSetImage / DrawObjectSetColors.
struct DrawObject {
  std::uint32_t kind;
  Rect rect;
  gptr<const ImageHeader> image;
  Color pen;
  Color brush;
  std::uint32_t flags;  // kDrawHasPen | kDrawHasBrush
  std::uint32_t reserved[2];
};

inline constexpr std::uint32_t kDrawHasPen = 1;
inline constexpr std::uint32_t kDrawHasBrush = 2;

// Soft keys of a menu. A label is a pointer to 8-bit text or a picture number.
struct SoftKey {
  std::uint16_t key;
  std::uint16_t zero;
#if defined(__arm__)
  union {
    const char* text;
    std::uint32_t number;
  } label;
#else
  std::uint32_t label;
#endif
};

struct SoftKeyTable {
  gptr<SoftKey> keys;
  std::uint32_t count;
};

// Menu descriptor: twelve words.
struct MenuDesc {
  std::int32_t flags;
  gptr<int(void*, GuiMsg*)> onkey;
  gptr<void(void*, int)> ghook;
  gptr<void> reserved4;
  gptr<const int> softkeys;  // positions: indices into the soft-key table
  gptr<const SoftKeyTable> softkey_table;
  std::uint32_t flags2;
  gptr<void(void*, int)> item_handler;
  gptr<void> reserved9;
  gptr<void> reserved10;
  std::int32_t word11;
  std::int32_t word12;
};

struct MenuHeader {
  Rect rc;
  gptr<gptr<char>> icons;  // picture table; the header shows entry 0
  gptr<const char> title;
  std::uint32_t flags;
};

// Address record for SocketConnect.
struct SockAddr {
  std::uint16_t family;  // 1
  std::uint16_t port;    // network order
  std::uint32_t ip;      // network order
  std::uint8_t reserved[8];
};

struct SoundOptions {
  std::uint16_t w0;
  std::uint16_t w1;
  std::uint32_t w2;
  std::uint32_t w3;
  std::uint32_t volume;
  std::uint32_t w5;
  std::uint32_t w6;
};

// Inter-program request carried by message 1010.
struct IpcRequest {
  gptr<const char> name_to;
  gptr<const char> name_from;
  gptr<void> data;
};

// What FileStat fills in.
struct FileStatRecord {
  std::uint32_t size;
  std::uint32_t attributes;
  std::uint32_t mtime;
  std::uint32_t reserved[7];
};

// Offsets that the firmware and the programs rely on.
static_assert(sizeof(Message) == 16);
static_assert(offsetof(Message, code) == 2 && offsetof(Message, submess) == 4);
static_assert(offsetof(Message, data0) == 8 && offsetof(Message, data1) == 12);
static_assert(sizeof(WideHeader) == 20);
static_assert(offsetof(WideHeader, capacity) == 16);
static_assert(sizeof(CsmDesc) == 44);
static_assert(offsetof(CsmDesc, datasize) == 12 && offsetof(CsmDesc, statesize) == 16);
static_assert(offsetof(CsmDesc, states) == 20 && offsetof(CsmDesc, name) == 24);
static_assert(offsetof(CsmDesc, name) + offsetof(WideHeader, capacity) == 40);
static_assert(sizeof(CsmHead) == 40);
static_assert(offsetof(CsmHead, state) == 16 && offsetof(CsmHead, unk1) == 20);
static_assert(offsetof(CsmQueue, current) == 4 && offsetof(CsmQueue, base) == 8);
static_assert(offsetof(CsmRoot, queue) == 8);
static_assert(sizeof(Rect) == 8);
static_assert(sizeof(GuiMethods) == 44);
static_assert(offsetof(GuiMethods, onkey) == 20 && offsetof(GuiMethods, release) == 28);
static_assert(sizeof(GuiRecord) == 60);
static_assert(offsetof(GuiRecord, methods) == 4 && offsetof(GuiRecord, state) == 12);
static_assert(offsetof(GuiRecord, release_fn) == 28);
static_assert(offsetof(GuiMsg, msg) == 4);
static_assert(sizeof(Timer) == 16);
static_assert(sizeof(ImageHeader) == 8 && offsetof(ImageHeader, bitmap) == 4);
static_assert(sizeof(Color) == 4);
static_assert(sizeof(DrawObject) == 36);
static_assert(sizeof(SoftKey) == 8);
static_assert(sizeof(SoftKeyTable) == 8);
static_assert(sizeof(MenuDesc) == 48);
static_assert(offsetof(MenuDesc, item_handler) == 28);
static_assert(sizeof(MenuHeader) == 20 && offsetof(MenuHeader, icons) == 8);
static_assert(sizeof(SockAddr) == 16 && offsetof(SockAddr, ip) == 4);
static_assert(sizeof(SoundOptions) == 24 && offsetof(SoundOptions, volume) == 12);
static_assert(sizeof(IpcRequest) == 12);
static_assert(sizeof(FileStatRecord) == 40);

// Services whose domains have not landed yet: each call is a reported fault
// with a harmless result.
#include "phone/phone.h"
#include "phone/services.h"

namespace phone::svc {

// The name is passed unquoted and made a string by #, so the reported text matches the identifier.
// The macro only reports: a function with a result still needs its own return after it, and the
// value chosen there is what the calling program sees.
#define QM_NOT_YET(name) phone.unimplemented(#name)

// Returns -1 in place of a file handle. The last pointer is not written, so a caller that reads
// that word finds its own earlier value.
std::int32_t FileOpen(Phone& phone, GuestText, std::uint32_t, std::uint32_t, gptr<std::uint32_t>) { QM_NOT_YET(FileOpen); return -1; }
// Neither the buffer nor the word behind the last pointer is written. The -1 also stays distinct
// from a count of 0 bytes.
std::int32_t FileRead(Phone& phone, std::int32_t, gptr<void>, std::uint32_t, gptr<std::uint32_t>) { QM_NOT_YET(FileRead); return -1; }
std::int32_t FileWrite(Phone& phone, std::int32_t, gptr<void>, std::uint32_t, gptr<std::uint32_t>) { QM_NOT_YET(FileWrite); return -1; }
std::int32_t FileClose(Phone& phone, std::int32_t, gptr<std::uint32_t>) { QM_NOT_YET(FileClose); return -1; }
std::int32_t FileSeek(Phone& phone, std::int32_t, std::int32_t, std::int32_t, gptr<std::uint32_t>) { QM_NOT_YET(FileSeek); return -1; }
// The record is not filled in, so a caller has to look at the result before using its fields.
std::int32_t FileStat(Phone& phone, GuestText, gptr<FileStatRecord>, gptr<std::uint32_t>) { QM_NOT_YET(FileStat); return -1; }
// Unlike the file calls above, this one answers 0, so a test for a negative result does not notice
// that nothing was started.
std::int32_t ExecuteFile(Phone& phone, gptr<WideHeader>, std::uint32_t, std::uint32_t) { QM_NOT_YET(ExecuteFile); return 0; }

// The answer is 1, while the other window calls with a result give 0 or a null address.
std::int32_t IdleCheck(Phone& phone) { QM_NOT_YET(IdleCheck); return 1; }
// The id is ignored: the answer is 0 for any window, including the 0 that CreateGui returns.
std::int32_t IsGuiOnTop(Phone& phone, std::int32_t) { QM_NOT_YET(IsGuiOnTop); return 0; }
std::int32_t CreateGui(Phone& phone, gptr<GuiRecord>) { QM_NOT_YET(CreateGui); return 0; }
void RedrawTop(Phone& phone) { QM_NOT_YET(RedrawTop); }
gptr<GuiRecord> TopGui(Phone& phone) { QM_NOT_YET(TopGui); return 0; }
void FocusHint(Phone& phone) { QM_NOT_YET(FocusHint); }
// A null address: a program that draws straight into the screen buffer has to test it before
// writing pixels.
gptr<std::uint16_t> ScreenBufferAddress(Phone& phone) { QM_NOT_YET(ScreenBufferAddress); return 0; }

std::int32_t DrawImageFile(Phone& phone, std::int32_t, std::int32_t, GuestText) { QM_NOT_YET(DrawImageFile); return -1; }
void DrawObjectRender(Phone& phone, gptr<DrawObject>) { QM_NOT_YET(DrawObjectRender); }
gptr<Color> PaletteColor(Phone& phone, std::int32_t) { QM_NOT_YET(PaletteColor); return 0; }
// The four numbers are dropped and the rectangle keeps its old contents, so code that goes on to
// use it works with whatever was there.
void RectFromXYWH(Phone& phone, gptr<Rect>, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { QM_NOT_YET(RectFromXYWH); }
void DrawObjectSetColors(Phone& phone, gptr<DrawObject>, gptr<const Color>, gptr<const Color>) { QM_NOT_YET(DrawObjectSetColors); }
void DrawText(Phone& phone, gptr<WideHeader>, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, gptr<const Color>, gptr<const Color>) { QM_NOT_YET(DrawText); }
void DrawRoundedFrame(Phone& phone, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, gptr<const Color>, gptr<const Color>) { QM_NOT_YET(DrawRoundedFrame); }
void DrawObjectSetImage(Phone& phone, gptr<DrawObject>, gptr<const Rect>, std::int32_t, gptr<const ImageHeader>) { QM_NOT_YET(DrawObjectSetImage); }
// A height of 0, like the width of 0 from TextWidth, makes positions computed from it fall
// together, and a division by it would fail.
std::int32_t FontHeight(Phone& phone, std::int32_t) { QM_NOT_YET(FontHeight); return 0; }
std::int32_t TextWidth(Phone& phone, gptr<WideHeader>, std::int32_t) { QM_NOT_YET(TextWidth); return 0; }

std::int32_t MenuCurrentItem(Phone& phone, gptr<void>) { QM_NOT_YET(MenuCurrentItem); return 0; }
void MenuSetItemIcon(Phone& phone, gptr<void>, std::int32_t, std::int32_t) { QM_NOT_YET(MenuSetItemIcon); }
void MenuHint(Phone& phone) { QM_NOT_YET(MenuHint); }
// Null, with nothing allocated. MenuSetItemText ignores its arguments, so passing this result on
// to it has no further effect.
gptr<WideHeader> MenuAllocText(Phone& phone, gptr<void>, std::int32_t) { QM_NOT_YET(MenuAllocText); return 0; }
void MenuSetIconArray(Phone& phone, gptr<void>, gptr<void>, gptr<gptr<char>>) { QM_NOT_YET(MenuSetIconArray); }
// The descriptor, header and user pointer are not looked at, so none of the menu's handlers is
// called from here.
std::int32_t MenuCreate(Phone& phone, std::int32_t, std::int32_t, gptr<const MenuDesc>, gptr<const MenuHeader>, std::int32_t, std::int32_t, gptr<void>) { QM_NOT_YET(MenuCreate); return 0; }
void MenuSetItemText(Phone& phone, gptr<void>, gptr<void>, gptr<WideHeader>, gptr<WideHeader>, std::int32_t) { QM_NOT_YET(MenuSetItemText); }
gptr<void> MenuAllocItem(Phone& phone, gptr<void>) { QM_NOT_YET(MenuAllocItem); return 0; }

std::int32_t NetworkAvailable(Phone& phone) { QM_NOT_YET(NetworkAvailable); return 0; }
std::int32_t NetworkHint(Phone& phone) { QM_NOT_YET(NetworkHint); return 0; }
// The -1 stands where a socket number would. Connect, send, receive and close do not look at the
// number they get, so each of them reports its own fault and returns -1 too.
std::int32_t SocketCreate(Phone& phone, std::int32_t, std::int32_t, std::int32_t) { QM_NOT_YET(SocketCreate); return -1; }
std::int32_t SocketConnect(Phone& phone, std::int32_t, gptr<const SockAddr>, std::int32_t) { QM_NOT_YET(SocketConnect); return -1; }
std::int32_t SocketClose(Phone& phone, std::int32_t) { QM_NOT_YET(SocketClose); return -1; }
std::int32_t SocketShutdown(Phone& phone, std::int32_t, std::int32_t) { QM_NOT_YET(SocketShutdown); return -1; }
std::int32_t SocketReceive(Phone& phone, std::int32_t, gptr<void>, std::int32_t, std::int32_t) { QM_NOT_YET(SocketReceive); return -1; }
std::int32_t SocketSend(Phone& phone, std::int32_t, gptr<void>, std::int32_t, std::int32_t) { QM_NOT_YET(SocketSend); return -1; }
// This and HostToNet32 are complete and report nothing. The two low bytes change places and the
// upper half is dropped, so 0x1234 becomes 0x3412.
std::uint32_t HostToNet16(Phone&, std::uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
// The whole word is reversed: 0x11223344 becomes 0x44332211.
std::uint32_t HostToNet32(Phone&, std::uint32_t v) { return __builtin_bswap32(v); }

std::int32_t PlaySoundFile(Phone& phone, std::int32_t, gptr<WideHeader>, gptr<WideHeader>, std::int32_t, std::int32_t, gptr<const SoundOptions>) { QM_NOT_YET(PlaySoundFile); return -1; }
// The result is 1, in contrast to the -1 of PlaySoundFile and the 0 of SetVibration.
std::int32_t SoundCheck(Phone& phone, GuestText, std::int32_t) { QM_NOT_YET(SoundCheck); return 1; }
std::int32_t SetVibration(Phone& phone, std::uint32_t) { QM_NOT_YET(SetVibration); return 0; }

}  // namespace phone::svc

// A weak reference to nothing: the linker would quietly make it 0.
extern "C" __attribute__((weak)) void perhaps_there();
extern "C" int main() {
  if (perhaps_there) perhaps_there();
  return 0;
}

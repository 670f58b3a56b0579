// Calls a function nobody defines.
extern "C" void not_in_the_phone();
extern "C" int main() {
  not_in_the_phone();
  return 0;
}

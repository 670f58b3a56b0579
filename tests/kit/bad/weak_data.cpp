// The address of data nobody defines, taken weakly.
extern "C" __attribute__((weak)) int perhaps_data;
extern "C" {
int* where = &perhaps_data;
int main() { return where ? *where : 0; }
}

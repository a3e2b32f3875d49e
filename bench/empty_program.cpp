// The start-up floor: a C++ program that does nothing. It uses nothing of the C++ runtime, so the
// loader maps only libc for it: what is left is the process's own start and end.
int main() {
    return 0;
}

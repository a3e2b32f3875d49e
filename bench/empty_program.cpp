// The start-up floor: a C++ program that does nothing, linked as quadsim is (the C++ runtime).
int main() {
    return 0;
}

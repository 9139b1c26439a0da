// Placeholder entry point until the POSIX front ends land.
int main() { return 0; }

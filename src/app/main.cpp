// Start-up, main loop and shutdown of the display (being built up).
int main() { return 0; }

// STUB: replaced by the simulator implementation.
int main() { return 0; }

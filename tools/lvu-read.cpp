// STUB: replaced by the lvu-read implementation.
int main() { return 0; }

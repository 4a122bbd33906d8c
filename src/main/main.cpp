// Placeholder entry point until the GTK shell lands.
int main() { return 0; }

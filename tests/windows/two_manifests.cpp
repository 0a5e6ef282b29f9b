// Only its resources matter (two_manifests.rc); it is never run.
int main() { return 0; }

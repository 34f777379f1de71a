/* The cost of starting and ending a process, to compare a whole run with. */
int main(void) { return 0; }

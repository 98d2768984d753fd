// The program that owns GoogleTest's precompiled header; every test program
// reuses it. It has no tests of its own.

// Included ahead of every file that must run before the address table is corrected. The compiler
// reaches a symbol relative to the program counter only when its declaration is hidden, and
// -fvisibility=hidden covers definitions alone.
#pragma GCC visibility push(hidden)

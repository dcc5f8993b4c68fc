// A stand-in for libfreexl whose reader never answers: opening a workbook
// waits for ever. It is built under the real library's SONAME into a folder
// of its own (build/tests/hanging-freexl), which a desktop test puts on the
// program's LD_LIBRARY_PATH, so the program's .xls reading process hangs in
// the library as it would on a file that makes the library loop.
#include <unistd.h>

extern "C" {

int freexl_open(const char*, const void**)
{
    for (;;)
        pause();
}
int freexl_close(const void*) { return 0; }
int freexl_get_info(const void*, unsigned short, unsigned int*) { return -1; }
int freexl_select_active_worksheet(const void*, unsigned short) { return -1; }
int freexl_worksheet_dimensions(const void*, unsigned int*, unsigned short*) { return -1; }
int freexl_get_cell_value(const void*, unsigned int, unsigned short, void*) { return -1; }

}

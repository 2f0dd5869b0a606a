// The main form's click handler: counts past a billion and reports how long it took.
#include "Unit1.h"

#include "Dialogs.h"
#include "SysUtils.h"

#include <cstdint>

TForm1 *Form1 = nullptr;

void TForm1::Button1Click(TObject * /*Sender*/)
{
    constexpr std::int64_t Limit = 1'000'000'000;
    std::int64_t counter = 0;
    const TDateTime start = Now();
    // The count is the workload being timed: one addition and one signed comparison a pass,
    // the counter in a register. Written out so that the compiler can neither drop nor fold it,
    // and aligned so that it never straddles a 32-byte fetch block, which would slow it unevenly.
#if defined(__x86_64__)
    asm volatile("    jmp 2f\n"
                 "    .p2align 5\n"
                 "1:  add $1, %[counter]\n"
                 "2:  cmp %[limit], %[counter]\n"
                 "    jle 1b\n"
                 : [counter] "+r"(counter)
                 : [limit] "i"(Limit)
                 : "cc", "memory");
#else
    while (counter <= Limit) {
        ++counter;
        asm volatile("" : "+r"(counter));
    }
#endif
    const TDateTime end = Now();
    const String report = FormatDateTime(QStringLiteral("hh:mm:ss.zzz"), end - start);
    ShowMessage(report);
}

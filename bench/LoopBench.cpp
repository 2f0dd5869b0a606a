// The span the program reports for a click against a reference loop of the same additions,
// alternately in one run. Prints the median ratio program/reference; target: at most 1.03.
#include "Forms.h"
#include "ModalBox.h"
#include "PrivateRuntimeDir.h"
#include "Unit1.h"
#include "Verdict.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Each round clicks the form's button and reads the span back from the text of the box that this
// opens, then times the reference call directly with a steady clock. Both spans are in
// milliseconds, and each round's pair gives one ratio. The verdict rests on the median of these
// ratios, not on the ratio of the two printed medians.
extern "C" long ReferenceCount();

namespace {

double ProgramMilliseconds()
{
    // Asked for before the click, since the text is read as soon as Click returns.
    const auto seen = OnNextModalBox();
    Form1->Button1->Click();
    // "00:00:01.234" splits into 00, 00, 01 and 234, giving 1234 ms; any other number of parts
    // gives -1.
    const QStringList parts = seen->Text.split(QRegularExpression("[^0-9]+"));
    return parts.size() == 4 ? parts[0].toDouble() * 3'600'000 + parts[1].toDouble() * 60'000
                                   + parts[2].toDouble() * 1'000 + parts[3].toDouble()
                             : -1;
}

double ReferenceMilliseconds()
{
    const auto start = std::chrono::steady_clock::now();
    const long counter = ReferenceCount();
    const auto end = std::chrono::steady_clock::now();
    if (counter != 1'000'000'001)
        std::abort();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    // Must precede the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateRuntimeDir runtimeDir;
    TApplication application(argc, argv);
    Application->CreateForm(Form1);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    std::vector<double> program, reference, ratios;
    for (int i = 0; i < rounds; ++i) {
        program.push_back(ProgramMilliseconds());
        reference.push_back(ReferenceMilliseconds());
        ratios.push_back(program.back() / reference.back());
        std::printf("round %2d: program %6.0f ms, reference %8.2f ms\n", i + 1, program.back(), reference.back());
    }
    std::printf("median: program %.0f ms, reference %.2f ms\n", Median(program), Median(reference));
    Verdict verdict;
    verdict.AtMost("median ratio program/reference", Median(ratios), 1.03);
    return verdict.Print();
}

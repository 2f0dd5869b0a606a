// The program's entry: the application made, its main form created, the event loop run.
#include "Forms.h"
#include "System.h"
#include "Unit1.h"

int main(int argc, char *argv[])
{
    return RunProgram(argc, argv, [] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}

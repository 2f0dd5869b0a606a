// How the launcher asked the program to show itself.
#pragma once

enum class TShowCommand { Normal, Minimized, Maximized };

// The resources every Windows program of the project carries (cmake/windows/program.rc.in),
// as the backend finds them. Read by windres as well as by the compiler: macros only.
#pragma once

// The program's icon, drawn from the banner: Explorer shows it for the .exe, and the backend
// puts it in the caption of the windows whose style has an icon there.
#define BONUS_PROGRAM_ICON 1

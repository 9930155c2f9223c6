-- Creates a session with one stereo track carrying the plug-in, selects the
-- factory program KNAR_PROGRAM (its name), sets makeup to KNAR_MAKEUP (in the
-- control's units) and saves. Prints Ardour's controls after the program
-- (`program ID VALUE`) and as saved (`saved ID VALUE`).
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR, KNAR_PROGRAM,
-- KNAR_MAKEUP and those of engine.lua.

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME"), 48000),
        "could not create the session")

local proc = add_track_with_plugin ("Vocal")
choose_program (proc, os.getenv ("KNAR_PROGRAM"))
process_for (24000)
print_parameters (proc, "program")

set_parameter (proc, "makeup", tonumber (os.getenv ("KNAR_MAKEUP")))
process_for (24000)
print_parameters (proc, "saved")

Session:save_state ("", false, false, false, false, false)
close_session ()

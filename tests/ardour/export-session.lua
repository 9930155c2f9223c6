-- Exports four seconds of the test signal through the plug-in, at its
-- defaults or after choosing a program, as 32-bit float WAV.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR, KNAR_PROGRAM
-- (a program's name, or empty for the defaults), KNAR_EXPORT_DIR,
-- KNAR_EXPORT_NAME and those of engine.lua.

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME"), 48000),
        "could not create the session")

local signal = ARDOUR.LuaAPI.new_luaproc (Session, "KNAR Test Signal")
assert (not signal:isnil (), "no test signal script")
local proc = add_track_with_plugin ("Drums", signal)

local program = os.getenv ("KNAR_PROGRAM")
if program ~= nil and program ~= "" then
    choose_program (proc, program)
end

process_for (24000)

-- Start the export from a plug-in at rest, as a fresh one (its envelope still
-- holds what it heard before): the host's deactivate and activate prepare it
-- again, and the test signal is silent while the transport stands.
proc:deactivate ()
proc:activate ()
ARDOUR.LuaAPI.usleep (200000)

local export = Session:simple_export ()
assert (export:set_preset ("0c4d9f3a-7e21-4b6a-a8d5-3f2e1b9c6d70"), "no float WAV export preset")
export:set_folder (os.getenv ("KNAR_EXPORT_DIR"))
export:set_name (os.getenv ("KNAR_EXPORT_NAME"))
export:set_range (0, 4 * 48000)
assert (export:run_export (), "the export failed")
print ("exported", os.getenv ("KNAR_EXPORT_NAME"))

close_session ()

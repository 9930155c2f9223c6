-- Exports five seconds of the test signal (one of silence, then four of the
-- signal) through the plug-in, at its defaults or after choosing a program,
-- as 32-bit float (broadcast) WAV. The plug-in hears nothing before the export but
-- silence, so it meets the signal at rest, as a fresh instance would.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR, KNAR_PROGRAM
-- (a program's name, or empty for the defaults) with KNAR_VIA_PROGRAM (another
-- program's, see below), KNAR_SWITCHED_OFF (if not empty: the plug-in switched
-- off in Ardour), KNAR_MAKEUP_LANE (if not empty: an automation lane on
-- makeup, played, its points as "SECONDS:VALUE ..." in the control's units),
-- KNAR_EXPORT_DIR, KNAR_EXPORT_NAME and those of engine.lua (no plug-in: the
-- test signal alone).

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME"), 48000),
        "could not create the session")

local signal = ARDOUR.LuaAPI.new_luaproc (Session, "KNAR Test Signal")
assert (not signal:isnil (), "no test signal script")
local proc = add_track_with_plugin ("Drums", signal)

local program = os.getenv ("KNAR_PROGRAM") or ""
if program ~= "" then
    -- JUCE's VST3 wrapper applies a program only when the host's program
    -- parameter changes, and a fresh instance already stands at program 0
    -- with the default values: go through another program first, as a user
    -- of a VST3 host has to.
    choose_program (proc, os.getenv ("KNAR_VIA_PROGRAM"))
    assert (ARDOUR.LuaAPI.wait_for_process_callback (5, 60000), "the engine did not process")
    choose_program (proc, program)
end

if (os.getenv ("KNAR_SWITCHED_OFF") or "") ~= "" then
    proc:to_insert ():enable (false)
end

local lane = os.getenv ("KNAR_MAKEUP_LANE") or ""
if lane ~= "" then
    local control = parameter_control (proc, parameter_index ("makeup"))
    local list = control:alist ()

    for seconds, value in lane:gmatch ("([%d.]+):([%d.e-]+)") do
        list:add (Temporal.timepos_t (math.floor (tonumber (seconds) * 48000 + 0.5)), tonumber (value), false, false)
    end
    control:set_automation_state (ARDOUR.AutoState.Play)
    print ("lane", list:size (), "points")
end

-- A second of silent cycles with the transport standing: the program's values
-- reach the plug-in and its make-up and mix ramps end.
assert (ARDOUR.LuaAPI.wait_for_process_callback (50, 60000), "the engine did not process")

local export = Session:simple_export ()
assert (export:set_preset ("0c4d9f3a-7e21-4b6a-a8d5-3f2e1b9c6d70"), "no float WAV export preset")
export:set_folder (os.getenv ("KNAR_EXPORT_DIR"))
export:set_name (os.getenv ("KNAR_EXPORT_NAME"))
export:set_range (0, 5 * 48000)
assert (export:run_export (), "the export failed")
print ("exported", os.getenv ("KNAR_EXPORT_NAME"))
-- Out before closing, which Ardour dies in now and then (the test then still
-- counts the export).
io.stdout:flush ()

close_session ()

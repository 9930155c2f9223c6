-- What Ardour makes of the LV2's description: the category it files the
-- plug-in under, whether it takes each preset for a factory preset (which it
-- will not delete), what it does with the enabled port, and what its own
-- controls read after each factory program. Tries to delete a preset, as a
-- user could from the preset list.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR, KNAR_PROGRAMS
-- (the programs' names, one a line, in the plug-in's order) and those of engine.lua.

dofile (os.getenv ("KNAR_LUA_DIR") .. "/engine.lua")

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (os.getenv ("KNAR_SESSION_DIR"), os.getenv ("KNAR_SESSION_NAME"), 48000),
        "could not create the session")

for info in ARDOUR.LuaAPI.list_plugins ():iter () do
    if info.unique_id == plugin_id then
        print ("category", info.category)
    end
end

local proc = add_track_with_plugin ("Vocal")
local insert = proc:to_insert ()
local plugin = insert:plugin (0)
local programs = {}
for label in os.getenv ("KNAR_PROGRAMS"):gmatch ("[^\n]+") do
    programs[#programs + 1] = label
end

for _, label in ipairs (programs) do
    local preset = plugin:preset_by_label (label)
    print ("preset-user", preset.valid and tostring (preset.user) or "missing", label)
end

local last = programs[#programs]
plugin:remove_preset (last)
print ("after-removing", plugin:preset_by_label (last).valid and "present" or "gone")

-- The enabled port (the parameter after the others): a switch, and the plug-in's on/off in
-- Ardour's processor box: switching the plug-in off writes 0 to the port and
-- leaves the plug-in running (its own bypass then passes the signal); 0
-- written to the port (as by a lane) shows as the plug-in switched off.
local enabled = parameter_control (proc, #parameters)
print ("switch", enabled:name (), "toggled", tostring (enabled:desc ().toggled))
insert:enable (false)
print ("switched-off", "port", enabled:get_value (), "enabled", tostring (insert:enabled ()), "active", tostring (proc:active ()))
insert:enable (true)
print ("switched-on", "port", enabled:get_value (), "enabled", tostring (insert:enabled ()), "active", tostring (proc:active ()))
enabled:set_value (0, PBD.GroupControlDisposition.NoGroup)
print ("port-0", "enabled", tostring (insert:enabled ()))
enabled:set_value (1, PBD.GroupControlDisposition.NoGroup)

-- Ardour's controls after each program (`program-N ID VALUE`, N from 0), each
-- control moved to its minimum before, so that one the program did not reach
-- shows.
for number, label in ipairs (programs) do
    for index = 0, #parameters - 1 do
        local control = parameter_control (proc, index)
        control:set_value (control:desc ().lower, PBD.GroupControlDisposition.NoGroup)
    end
    assert (ARDOUR.LuaAPI.wait_for_process_callback (2, 60000), "the engine did not process")
    choose_program (proc, label)
    print_parameters (proc, "program-" .. (number - 1))
end

close_session ()

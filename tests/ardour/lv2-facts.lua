-- What Ardour makes of the LV2's description: the category it files the
-- plug-in under, whether it takes each preset for a factory preset (which it
-- will not delete), and whether the plug-in's own Bypass is a switch. Tries
-- to delete a preset, as a user could from the preset list.
-- Environment: KNAR_SESSION_DIR, KNAR_SESSION_NAME, KNAR_LUA_DIR and those of engine.lua.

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
local plugin = proc:to_insert ():plugin (0)

for _, label in ipairs ({ "Vocal Level", "Drum Smack", "Bus Glue", "Bass Control", "Squash" }) do
    local preset = plugin:preset_by_label (label)
    print ("preset-user", preset.valid and tostring (preset.user) or "missing", label)
end

plugin:remove_preset ("Squash")
print ("after-removing", plugin:preset_by_label ("Squash").valid and "present" or "gone")

local bypass = property_control (proc, "bypass")
print ("bypass-toggled", tostring (bypass:desc ().toggled))

-- The host's own control after a preset, as Ardour's generic controls show it.
choose_program (proc, "Bass Control")
process_for (24000)
print ("makeup-control-after-preset", property_control (proc, "makeup"):get_value ())

close_session ()

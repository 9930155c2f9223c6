-- Shared by the session scripts: the plug-in under test and the engine's pace.
-- Environment: KNAR_PLUGIN_TYPE (VST3 or LV2), KNAR_PLUGIN_ID (the VST3's
-- name or the LV2's URI).

plugin_type = os.getenv ("KNAR_PLUGIN_TYPE") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
plugin_id = os.getenv ("KNAR_PLUGIN_ID")

-- Lets the session process `samples` of audio with the transport rolling,
-- however long the machine takes for it (up to a minute), then stops.
function process_for (samples)
    local start = Session:transport_sample ()
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

    for _ = 1, 600 do
        ARDOUR.LuaAPI.usleep (100000)
        if Session:transport_sample () - start >= samples then
            break
        end
    end

    assert (Session:transport_sample () - start >= samples, "the engine did not process in a minute")
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep (100000)
end

-- A new stereo track with the plug-in on it (after `before`, a processor, if given).
function add_track_with_plugin (name, before)
    local tracks = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                            ARDOUR.TrackMode.Normal, true)
    local track = tracks:front ()

    if before then
        track:add_processor_by_index (before, 0, nil, true)
    end

    local proc = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, plugin_type, "")
    assert (not proc:isnil (), "Ardour does not know the plugin: is it scanned?")
    track:add_processor_by_index (proc, before and 1 or 0, nil, true)
    return proc
end

-- Chooses a factory program by name, as a user does from the preset list.
function choose_program (proc, label)
    local plugin = proc:to_insert ():plugin (0)
    local preset = plugin:preset_by_label (label)
    assert (preset and preset.valid, "no program '" .. label .. "'")
    plugin:load_preset (preset)
end

-- The LV2's control for one of its properties (parameters), by parameter ID.
function property_control (proc, id)
    local controls = proc:to_automatable ()

    for parameter in controls:all_automatable_params ():iter () do
        local control = controls:automation_control (parameter, false)

        if not control:isnil () and control:name () == "property-" .. plugin_id .. ":" .. id then
            return control
        end
    end

    error ("the LV2 has no property " .. id)
end

-- Sets the plug-in's makeup in dB: a control input for the VST3 (index 4, in
-- Ardour's normalised form), a property for the LV2.
function set_makeup (proc, db)
    if plugin_type == ARDOUR.PluginType.VST3 then
        ARDOUR.LuaAPI.set_processor_param (proc, 4, db / 24.0)
        return
    end

    property_control (proc, "makeup"):set_value (db, PBD.GroupControlDisposition.NoGroup)
end

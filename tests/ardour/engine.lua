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

' Counts the items of the stand-in's default folders, late-bound as any script would; writes
' the lines to the file named by the first argument, else echoes them.
Set app = CreateObject("Outlook.Application")
Set ns = app.GetNamespace("MAPI")
line = ""
For Each n In Array(10, 9, 12, 6, 4, 5)
    line = line & n & "=" & ns.GetDefaultFolder(n).Items.Count & " "
Next
Set first = ns.GetDefaultFolder(10).Items.GetFirst()
text = Trim(line) & vbCrLf & first.FirstName & " " & first.LastName & vbCrLf
If WScript.Arguments.Count > 0 Then
    Set files = CreateObject("Scripting.FileSystemObject")
    Set out = files.CreateTextFile(WScript.Arguments(0), True)
    out.Write text
    out.Close
Else
    WScript.Echo text
End If

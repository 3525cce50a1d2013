{ An independent reader and writer of the XML data packet for the packet tests: loads the file named
  first with Free Pascal's TBufDataset, prints the fields (name:type:size) and one line per row
  (values by AsString, "<null>" for null, "|" between them), and saves the dataset to the second
  file when one is named. An exception ends it with a message and a non-zero status. }
program packet_peer;
{$mode objfpc}{$H+}
uses SysUtils, DB, BufDataset, XMLDatapacketReader;
var
  ds: TBufDataset;
  i: Integer;
  line: string;
begin
  ds := TBufDataset.Create(nil);
  try
    ds.LoadFromFile(ParamStr(1), dfXML);
    line := '';
    for i := 0 to ds.FieldCount - 1 do
    begin
      if i > 0 then line := line + '|';
      line := line + ds.Fields[i].FieldName + ':' + FieldTypeNames[ds.Fields[i].DataType] + ':' + IntToStr(ds.Fields[i].Size);
    end;
    WriteLn(line);
    ds.First;
    while not ds.EOF do
    begin
      line := '';
      for i := 0 to ds.FieldCount - 1 do
      begin
        if i > 0 then line := line + '|';
        if ds.Fields[i].IsNull then line := line + '<null>' else line := line + ds.Fields[i].AsString;
      end;
      WriteLn(line);
      ds.Next;
    end;
    if ParamCount > 1 then ds.SaveToFile(ParamStr(2), dfXML);
  finally
    ds.Free;
  end;
end.

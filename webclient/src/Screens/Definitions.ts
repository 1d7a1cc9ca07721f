/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/Icon.ts" />
/// <reference path="../Controls/Label.ts" />
/// <reference path="../Controls/Table.ts" />
/// <reference path="../RemoteCollection/Game.ts" />
/// <reference path="Inventory.ts" />
namespace Marrowlume {
    // The user's own definitions, by name; choosing one offers to delete it.
    export class Definitions extends Container {
        readonly gameChosen = new Event1<Game>();

        constructor(games: Game[]) {
            super();
            const table = new Table();
            const sorted = games.slice().sort((a, b) => compareCodeUnits(a.name, b.name));
            for (const game of sorted) {
                const choose = (): void => this.gameChosen.raise(game);
                const row = new TableRow();
                const icon = new Icon(game.iconURL, 256);
                icon.show("block");
                row.appendChild(linkCell(icon, choose));
                for (const text of [game.name, game.executableFile, game.identifierFile]) {
                    const label = new Label("span");
                    label.setText(text);
                    row.appendChild(linkCell(label, choose));
                }
                table.appendChild(row);
            }
            this.appendChild(table);
        }
    }
}
